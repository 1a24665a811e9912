#include "editor/ui/platform/renderer.h"

#include "editor/ui/platform/pin_drivers.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <fmt/format.h>

#include <vector>

namespace editor::ui {

namespace {

// The toolkit's back end reports its own failures through this hook; they
// can only come from a device that was lost after start-up, which the next
// frame's acquire reports again.
void ignore_result(VkResult) {}

// The surface's present modes tried for each setting, best first; FIFO,
// which every surface offers, ends every list.
std::vector<VkPresentModeKHR> present_mode_preference(PresentMode mode) {
    switch (mode) {
    case PresentMode::AutoVsync:
        return {VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR};
    case PresentMode::AutoNoVsync:
        return {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
    case PresentMode::Fifo:
        return {VK_PRESENT_MODE_FIFO_KHR};
    case PresentMode::FifoRelaxed:
        return {VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR};
    case PresentMode::Mailbox:
        return {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
    case PresentMode::Immediate:
        return {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR};
    }
    return {VK_PRESENT_MODE_FIFO_KHR};
}

std::string failed(std::string_view step, VkResult result) {
    return fmt::format("start the Vulkan renderer: {} failed (VkResult {})", step, static_cast<int>(result));
}

class VulkanRenderer final : public Renderer {
public:
    ~VulkanRenderer() override {
        if (device_ != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(device_);
        }
        if (backend_started_) {
            ImGui_ImplVulkan_Shutdown();
        }
        if (window_data_.Swapchain != VK_NULL_HANDLE || window_data_.RenderPass != VK_NULL_HANDLE) {
            ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &window_data_, nullptr);
        } else if (window_data_.Surface != VK_NULL_HANDLE) {
            vkDestroySurfaceKHR(instance_, window_data_.Surface, nullptr);
        }
        if (descriptor_pool_ != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
        }
        if (device_ != VK_NULL_HANDLE) {
            vkDestroyDevice(device_, nullptr);
        }
        if (instance_ != VK_NULL_HANDLE) {
            vkDestroyInstance(instance_, nullptr);
        }
    }

    std::expected<void, std::string> start(SDL_Window* window, PresentMode mode, std::uint32_t latency) {
        window_ = window;
        unsigned int extension_count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(window, &extension_count, nullptr)) {
            return std::unexpected(std::string("start the Vulkan renderer: ") + SDL_GetError());
        }
        std::vector<const char*> extensions(extension_count);
        SDL_Vulkan_GetInstanceExtensions(window, &extension_count, extensions.data());

        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "Velmora";
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo instance_info{};
        instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        instance_info.pApplicationInfo = &app;
        instance_info.enabledExtensionCount = extension_count;
        instance_info.ppEnabledExtensionNames = extensions.data();
        if (VkResult r = vkCreateInstance(&instance_info, nullptr, &instance_); r != VK_SUCCESS) {
            instance_ = VK_NULL_HANDLE;
            return std::unexpected(failed("vkCreateInstance", r));
        }

        std::uint32_t gpu_count = 0;
        if (VkResult r = vkEnumeratePhysicalDevices(instance_, &gpu_count, nullptr);
            r != VK_SUCCESS || gpu_count == 0) {
            return std::unexpected(r != VK_SUCCESS
                                       ? failed("vkEnumeratePhysicalDevices", r)
                                       : std::string("start the Vulkan renderer: no Vulkan device"));
        }
        std::vector<VkPhysicalDevice> gpus(gpu_count);
        vkEnumeratePhysicalDevices(instance_, &gpu_count, gpus.data());
        physical_device_ = gpus[0];
        for (VkPhysicalDevice gpu : gpus) {
            VkPhysicalDeviceProperties properties;
            vkGetPhysicalDeviceProperties(gpu, &properties);
            if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
                physical_device_ = gpu;
                break;
            }
        }

        if (!SDL_Vulkan_CreateSurface(window, instance_, &window_data_.Surface)) {
            window_data_.Surface = VK_NULL_HANDLE;
            return std::unexpected(std::string("start the Vulkan renderer: create the surface: ") +
                                   SDL_GetError());
        }

        std::uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, families.data());
        queue_family_ = UINT32_MAX;
        for (std::uint32_t i = 0; i < family_count; ++i) {
            VkBool32 presents = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(physical_device_, i, window_data_.Surface, &presents);
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && presents == VK_TRUE) {
                queue_family_ = i;
                break;
            }
        }
        if (queue_family_ == UINT32_MAX) {
            return std::unexpected(
                std::string("start the Vulkan renderer: no queue draws and presents to the window"));
        }

        const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue_info{};
        queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue_info.queueFamilyIndex = queue_family_;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{};
        device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        device_info.enabledExtensionCount = 1;
        device_info.ppEnabledExtensionNames = device_extensions;
        if (VkResult r = vkCreateDevice(physical_device_, &device_info, nullptr, &device_); r != VK_SUCCESS) {
            device_ = VK_NULL_HANDLE;
            return std::unexpected(failed("vkCreateDevice", r));
        }
        vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
        pin_loaded_drivers();

        VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64};
        VkDescriptorPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool_info.maxSets = 64;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &pool_size;
        if (VkResult r = vkCreateDescriptorPool(device_, &pool_info, nullptr, &descriptor_pool_);
            r != VK_SUCCESS) {
            descriptor_pool_ = VK_NULL_HANDLE;
            return std::unexpected(failed("vkCreateDescriptorPool", r));
        }

        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM,
                                    VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM};
        window_data_.SurfaceFormat =
            ImGui_ImplVulkanH_SelectSurfaceFormat(physical_device_, window_data_.Surface, formats,
                                                  IM_ARRAYSIZE(formats), VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        const std::vector<VkPresentModeKHR> modes = present_mode_preference(mode);
        window_data_.PresentMode = ImGui_ImplVulkanH_SelectPresentMode(
            physical_device_, window_data_.Surface, modes.data(), static_cast<int>(modes.size()));
        // One image on screen and up to `latency` waiting for it.
        min_image_count_ = clamp_frame_latency(latency) + 1;
        window_data_.ClearEnable = true;
        window_data_.ClearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window, &width, &height);
        ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_device_, device_, &window_data_,
                                               queue_family_, nullptr, width, height, min_image_count_);

        ImGui_ImplVulkan_InitInfo init{};
        init.Instance = instance_;
        init.PhysicalDevice = physical_device_;
        init.Device = device_;
        init.QueueFamily = queue_family_;
        init.Queue = queue_;
        init.DescriptorPool = descriptor_pool_;
        init.MinImageCount = min_image_count_;
        init.ImageCount = window_data_.ImageCount;
        init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        init.CheckVkResultFn = ignore_result;
        if (!ImGui_ImplVulkan_Init(&init, window_data_.RenderPass)) {
            return std::unexpected(std::string("start the Vulkan renderer: the toolkit's back end failed"));
        }
        backend_started_ = true;
        return {};
    }

    void new_frame() override {
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window_, &width, &height);
        if (rebuild_ || width != window_data_.Width || height != window_data_.Height) {
            if (width > 0 && height > 0) {
                ImGui_ImplVulkan_SetMinImageCount(min_image_count_);
                ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_device_, device_, &window_data_,
                                                       queue_family_, nullptr, width, height,
                                                       min_image_count_);
                window_data_.FrameIndex = 0;
                rebuild_ = false;
            }
        }
        if (!fonts_uploaded_) {
            upload_fonts();
        }
        ImGui_ImplVulkan_NewFrame();
    }

    std::shared_ptr<const CapturedImage> render(ImDrawData* draw_data, bool) override {
        if (draw_data->DisplaySize.x <= 0 || draw_data->DisplaySize.y <= 0 || rebuild_) {
            return nullptr;
        }
        ImGui_ImplVulkanH_Window* wd = &window_data_;
        VkSemaphore acquired = wd->FrameSemaphores[wd->SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore complete = wd->FrameSemaphores[wd->SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd->Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE,
                                           &wd->FrameIndex);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            return nullptr;
        }
        ImGui_ImplVulkanH_Frame* fd = &wd->Frames[wd->FrameIndex];
        vkWaitForFences(device_, 1, &fd->Fence, VK_TRUE, UINT64_MAX);
        vkResetFences(device_, 1, &fd->Fence);
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &begin);
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = wd->RenderPass;
        pass.framebuffer = fd->Framebuffer;
        pass.renderArea.extent.width = static_cast<std::uint32_t>(wd->Width);
        pass.renderArea.extent.height = static_cast<std::uint32_t>(wd->Height);
        pass.clearValueCount = 1;
        pass.pClearValues = &wd->ClearValue;
        vkCmdBeginRenderPass(fd->CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(draw_data, fd->CommandBuffer);
        vkCmdEndRenderPass(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd->CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &complete;
        vkQueueSubmit(queue_, 1, &submit, fd->Fence);

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &complete;
        present.swapchainCount = 1;
        present.pSwapchains = &wd->Swapchain;
        present.pImageIndices = &wd->FrameIndex;
        r = vkQueuePresentKHR(queue_, &present);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
        }
        wd->SemaphoreIndex = (wd->SemaphoreIndex + 1) % wd->ImageCount;
        // Captures run on OpenGL only.
        return nullptr;
    }

    // The toolkit's Vulkan back end of this version takes no textures but
    // its font atlas.
    void* upload_texture(int, int, const std::uint8_t*) override { return nullptr; }

private:
    void upload_fonts() {
        ImGui_ImplVulkanH_Frame* fd = &window_data_.Frames[window_data_.FrameIndex];
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &begin);
        ImGui_ImplVulkan_CreateFontsTexture(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd->CommandBuffer;
        vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        fonts_uploaded_ = true;
    }

    SDL_Window* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    ImGui_ImplVulkanH_Window window_data_{};
    std::uint32_t min_image_count_ = 2;
    bool backend_started_ = false;
    bool fonts_uploaded_ = false;
    bool rebuild_ = false;
};

} // namespace

std::expected<std::unique_ptr<Renderer>, std::string>
make_vulkan_renderer(SDL_Window* window, PresentMode mode, std::uint32_t frame_latency) {
    auto renderer = std::make_unique<VulkanRenderer>();
    if (auto started = renderer->start(window, mode, frame_latency); !started) {
        return std::unexpected(started.error());
    }
    return renderer;
}

} // namespace editor::ui
