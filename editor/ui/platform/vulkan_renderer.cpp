/*
 * Draws the toolkit's frames into an SDL window with Vulkan, on top of ImGui's Vulkan back end and
 * its window helpers. start builds everything from the instance to the back end, and the
 * destructor takes down whatever part of it was made. Each frame runs new_frame, which replaces an
 * outdated swapchain and uploads the font atlas when needed, and then render, which records,
 * submits and presents. They share rebuild_: render sets it when the surface no longer fits and
 * draws nothing until new_frame clears it. Uploaded textures are descriptor sets used as texture
 * ids, which render binds around their draw commands.
 */
#include "editor/ui/platform/renderer.h"

#include "editor/ui/platform/pin_drivers.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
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
    // Relaxed FIFO shows a late frame at once and may tear, immediate does not wait and may tear,
    // and mailbox replaces the waiting image without tearing. For example, AutoNoVsync on a
    // surface that offers only mailbox and FIFO gets mailbox, the second in its list.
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
    // Reached only by a value that no case above names.
    return {VK_PRESENT_MODE_FIFO_KHR};
}

// Builds the error text that start returns for a failed Vulkan call: step "vkCreateDevice" with
// result -7 gives "start the Vulkan renderer: vkCreateDevice failed (VkResult -7)".
std::string failed(std::string_view step, VkResult result) {
    return fmt::format("start the Vulkan renderer: {} failed (VkResult {})", step, static_cast<int>(result));
}

// The toolkit's Vulkan back end of this version binds its font atlas's
// descriptor set for every command it draws. A command that draws one of the
// renderer's own textures is wrapped by the renderer: a callback binds the
// texture's set before it, and the back end's reset of its render state
// binds the atlas again after it. The callback records into the frame's
// command buffer through the back end's pipeline layout, set while the frame
// records (GUI thread only).
struct TextureBinding {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};
// Holds null handles except while render is inside ImGui_ImplVulkan_RenderDrawData. A draw
// callback receives only the list and the command, so the command buffer has to reach it this way.
TextureBinding g_texture_binding;

// Called by the back end when it reaches a bind command that route_textures inserted;
// UserCallbackData carries the texture's descriptor set. It binds at set index 0, the place of the
// atlas's set, so the draw command that follows samples the texture instead.
void bind_texture_set(const ImDrawList*, const ImDrawCmd* command) {
    const auto set = static_cast<VkDescriptorSet>(command->UserCallbackData);
    vkCmdBindDescriptorSets(g_texture_binding.commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            g_texture_binding.layout, 0, 1, &set, 0, nullptr);
}

// The leading fields of the back end's own data, which the toolkit's
// BackendRendererUserData points to once the back end started: a texture's
// set must be made with the back end's set layout (whose immutable sampler,
// linear and repeating, samples every texture) and bound through its
// pipeline layout, which the back end of this version does not hand out;
// and the font image of a rebuilt atlas replaces the back end's, which it
// would not release. The fields are those of the version checked below; another version must be
// looked at again.
static_assert(IMGUI_VERSION_NUM == 18600, "the Vulkan back end's data layout is that of version 1.86");
// The renderer uses only the two layouts and the font's memory, image and view. The other fields
// are there to put those at the right offsets, so none may be removed, reordered or given another
// type.
struct BackendData {
    ImGui_ImplVulkan_InitInfo init;
    VkRenderPass render_pass;
    VkDeviceSize buffer_memory_alignment;
    VkPipelineCreateFlags pipeline_create_flags;
    VkDescriptorSetLayout set_layout;
    VkPipelineLayout pipeline_layout;
    VkDescriptorSet set; // the font texture's
    VkPipeline pipeline;
    std::uint32_t subpass;
    VkShaderModule vertex_shader;
    VkShaderModule fragment_shader;
    VkSampler font_sampler;
    VkDeviceMemory font_memory;
    VkImage font_image;
    VkImageView font_view;
};

// A texture of the renderer: its image in device memory, the view the
// shader samples and the descriptor set that names the view.
struct Texture {
    // Plain handles without a destructor, so a copy is not a second owner: upload_texture copies
    // the finished texture into textures_, and destroy releases it from there.
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// A buffer in host-visible memory that holds a texture's pixels on their way
// to its image; released when it goes out of scope.
struct StagingBuffer {
    VkDevice device = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;

    // Starts empty; upload_texture fills in the buffer and its memory. Copying is ruled out
    // because two owners would release the same handles twice.
    explicit StagingBuffer(VkDevice d) : device(d) {}
    StagingBuffer(const StagingBuffer&) = delete;
    StagingBuffer& operator=(const StagingBuffer&) = delete;
    // Either handle may still be null when upload_texture gave up part way. The device must have
    // finished reading the buffer by now, which is why copy_to_image waits for the queue.
    ~StagingBuffer() {
        if (buffer != VK_NULL_HANDLE) {
            vkDestroyBuffer(device, buffer, nullptr);
        }
        if (memory != VK_NULL_HANDLE) {
            vkFreeMemory(device, memory, nullptr);
        }
    }
};

// A one-time command buffer of `pool`; freed when it goes out of scope.
struct OneTimeCommands {
    VkDevice device = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer buffer = VK_NULL_HANDLE;

    OneTimeCommands(VkDevice d, VkCommandPool p) : device(d), pool(p) {}
    OneTimeCommands(const OneTimeCommands&) = delete;
    OneTimeCommands& operator=(const OneTimeCommands&) = delete;
    // The pool must still exist and the device must have finished with the buffer; copy_to_image
    // waits for the queue before this runs on its successful path.
    ~OneTimeCommands() {
        if (buffer != VK_NULL_HANDLE) {
            vkFreeCommandBuffers(device, pool, 1, &buffer);
        }
    }
};

// A layout transition of a whole single-level colour image.
void transition(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
                VkAccessFlags source_access, VkAccessFlags target_access, VkPipelineStageFlags source_stage,
                VkPipelineStageFlags target_stage) {
    // The base level and base layer stay zero from the initialisation, so one level and one layer
    // cover the whole image. Ignored queue families mean that ownership does not change: uploads
    // and drawing use the same queue.
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = source_access;
    barrier.dstAccessMask = target_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    barrier.subresourceRange.levelCount = 1;
    barrier.subresourceRange.layerCount = 1;
    vkCmdPipelineBarrier(commands, source_stage, target_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Owns the Vulkan objects it makes, with a null handle marking what does not exist. start must
// succeed before the other methods are called; after a failed start the object can only be
// destroyed. One queue serves drawing, presenting and uploads, and no method takes a lock, so
// calls must not overlap.
class VulkanRenderer final : public Renderer {
public:
    // Goes from the dependent objects to those they depend on. The device is idle before anything
    // is destroyed, the textures give their sets back while the descriptor pool still exists, and
    // the device and instance go last. The null checks let it run after start stopped at any step.
    ~VulkanRenderer() override {
        if (device_ != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(device_);
        }
        release_textures();
        if (backend_started_) {
            ImGui_ImplVulkan_Shutdown();
        }
        // The helper destroys the surface along with the swapchain and render pass. The surface is
        // destroyed by hand only when start failed after making it but before making the
        // swapchain.
        if (window_data_.Swapchain != VK_NULL_HANDLE || window_data_.RenderPass != VK_NULL_HANDLE) {
            ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &window_data_, nullptr);
        } else if (window_data_.Surface != VK_NULL_HANDLE) {
            vkDestroySurfaceKHR(instance_, window_data_.Surface, nullptr);
        }
        if (descriptor_pool_ != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
        }
        if (upload_pool_ != VK_NULL_HANDLE) {
            vkDestroyCommandPool(device_, upload_pool_, nullptr);
        }
        if (device_ != VK_NULL_HANDLE) {
            vkDestroyDevice(device_, nullptr);
        }
        if (instance_ != VK_NULL_HANDLE) {
            vkDestroyInstance(instance_, nullptr);
        }
    }

    // Each failure returns at once and leaves what was already made in the members for the
    // destructor. A handle whose creation failed is set back to null, so that the destructor skips
    // it.
    std::expected<void, std::string> start(SDL_Window* window, PresentMode mode, std::uint32_t latency) {
        window_ = window;
        unsigned int extension_count = 0;
        // Called without an array, SDL only reports the count; the second call fills the array
        // sized from it. These are the extensions that creating a surface for this window needs.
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
        // The first device is the fallback, and the first discrete one replaces it. With an
        // integrated device at index 0 and discrete ones at 1 and 2, index 1 is taken.
        physical_device_ = gpus[0];
        for (VkPhysicalDevice gpu : gpus) {
            VkPhysicalDeviceProperties properties;
            vkGetPhysicalDeviceProperties(gpu, &properties);
            if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
                physical_device_ = gpu;
                break;
            }
        }

        // The surface has to exist before the queue search below, because support for presenting
        // is asked for a queue family and a surface together.
        if (!SDL_Vulkan_CreateSurface(window, instance_, &window_data_.Surface)) {
            window_data_.Surface = VK_NULL_HANDLE;
            return std::unexpected(std::string("start the Vulkan renderer: create the surface: ") +
                                   SDL_GetError());
        }

        std::uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, families.data());
        // Marks that no family was found; zero could not, since 0 is a valid family index.
        queue_family_ = UINT32_MAX;
        for (std::uint32_t i = 0; i < family_count; ++i) {
            VkBool32 presents = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(physical_device_, i, window_data_.Surface, &presents);
            // One family must do both, because the renderer submits and presents on a single queue
            // and does not transfer images between families.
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

        // The back end's font set and the uploaded textures share these 64 sets, which leaves 63
        // for textures; beyond that the allocation in make_texture may fail. The flag for freeing
        // single sets is required by destroy, which returns them one at a time.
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
        // Takes the first format of the list that the surface offers in this colour space. UNORM
        // formats store the shader's output without an sRGB encoding step, so the toolkit's
        // colours are written as they are.
        window_data_.SurfaceFormat =
            ImGui_ImplVulkanH_SelectSurfaceFormat(physical_device_, window_data_.Surface, formats,
                                                  IM_ARRAYSIZE(formats), VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        const std::vector<VkPresentModeKHR> modes = present_mode_preference(mode);
        // Picks the first mode of the list that the surface supports.
        window_data_.PresentMode = ImGui_ImplVulkanH_SelectPresentMode(
            physical_device_, window_data_.Surface, modes.data(), static_cast<int>(modes.size()));
        // One image on screen and up to `latency` waiting for it.
        min_image_count_ = clamp_frame_latency(latency) + 1;
        window_data_.ClearEnable = true;
        window_data_.ClearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window, &width, &height);
        // Makes the swapchain, the render pass and, for each image, a command pool, a command
        // buffer and a fence. The fences start signalled, so the first wait in render returns at
        // once. Surface, format and present mode must be set before this call. The minimum is a
        // request: a clamped latency of 2 asks for at least 3 images, and the swapchain may hold
        // more.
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
        // The number of images the swapchain really has, known only once the window's data was
        // made. The render pass handed to the back end below comes from the same step, so this
        // block cannot move up.
        init.ImageCount = window_data_.ImageCount;
        init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        init.CheckVkResultFn = ignore_result;
        if (!ImGui_ImplVulkan_Init(&init, window_data_.RenderPass)) {
            return std::unexpected(std::string("start the Vulkan renderer: the toolkit's back end failed"));
        }
        // From here on the destructor shuts the back end down; it must not do so for one that
        // never started.
        backend_started_ = true;
        const auto* backend = static_cast<const BackendData*>(ImGui::GetIO().BackendRendererUserData);
        // Without this data both layouts stay null. The renderer still starts and draws the
        // interface, but make_upload_pool then refuses every texture.
        if (backend != nullptr) {
            texture_set_layout_ = backend->set_layout;
            texture_pipeline_layout_ = backend->pipeline_layout;
        }
        return {};
    }

    // Must run before render in each frame, since render only notes that the swapchain is outdated
    // and never replaces it.
    void new_frame() override {
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window_, &width, &height);
        if (rebuild_ || width != window_data_.Width || height != window_data_.Height) {
            // A minimised window can have a drawable size of 0, for which no swapchain can be
            // made. The rebuild is then put off, and the check above asks for it again in later
            // frames until both sides are positive.
            if (width > 0 && height > 0) {
                ImGui_ImplVulkan_SetMinImageCount(min_image_count_);
                ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_device_, device_, &window_data_,
                                                       queue_family_, nullptr, width, height,
                                                       min_image_count_);
                // The per-image frames were replaced, so an index from the old swapchain could lie
                // outside the new array. upload_fonts below may use the index before the next
                // acquire sets it.
                window_data_.FrameIndex = 0;
                rebuild_ = false;
            }
        }
        // Building the atlas clears its TexID and the upload sets it again, so a null id after the
        // first upload means that the atlas was rebuilt.
        if (!fonts_uploaded_ || ImGui::GetIO().Fonts->TexID == nullptr) {
            upload_fonts();
        }
        ImGui_ImplVulkan_NewFrame();
    }

    std::shared_ptr<const CapturedImage> render(ImDrawData* draw_data, bool) override {
        // Drops the frame when there is no area to draw on or the swapchain awaits its rebuild,
        // before any semaphore or fence is used.
        if (draw_data->DisplaySize.x <= 0 || draw_data->DisplaySize.y <= 0 || rebuild_) {
            return nullptr;
        }
        ImGui_ImplVulkanH_Window* wd = &window_data_;
        // The semaphores have an index of their own because the acquire call needs one before it
        // can tell which image comes next.
        VkSemaphore acquired = wd->FrameSemaphores[wd->SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore complete = wd->FrameSemaphores[wd->SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd->Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE,
                                           &wd->FrameIndex);
        // Leaves before the fence is reset. A fence that was reset with no submission to signal it
        // would block the next wait on it for ever.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            return nullptr;
        }
        ImGui_ImplVulkanH_Frame* fd = &wd->Frames[wd->FrameIndex];
        // The fence belongs to the last submission recorded from this image's command pool. The
        // pool may not be reset while those commands are pending, so the wait has to come first.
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
        // Has to precede the back end's draw call, which walks the command lists changed here. The
        // binding is filled in just for that call, since the bind callbacks run inside it.
        route_textures(draw_data);
        g_texture_binding = {fd->CommandBuffer, texture_pipeline_layout_};
        ImGui_ImplVulkan_RenderDrawData(draw_data, fd->CommandBuffer);
        g_texture_binding = {};
        vkCmdEndRenderPass(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        // Only the writing of colour waits for the acquired image; earlier stages, such as vertex
        // work, may start before it is available.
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
        // The completion is signalled twice: the fence tells a later frame on this image that its
        // command pool is free, and the semaphore holds back the present below until the drawing
        // is done.
        vkQueueSubmit(queue_, 1, &submit, fd->Fence);

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &complete;
        present.swapchainCount = 1;
        present.pSwapchains = &wd->Swapchain;
        present.pImageIndices = &wd->FrameIndex;
        r = vkQueuePresentKHR(queue_, &present);
        // The frame has been submitted by now, so the method goes on to advance the semaphores and
        // leaves the rebuild to the next new_frame.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
        }
        // Moves to the next pair of semaphores and wraps around: with 3 images the index runs 0,
        // 1, 2, 0.
        wd->SemaphoreIndex = (wd->SemaphoreIndex + 1) % wd->ImageCount;
        // Captures run on OpenGL only.
        return nullptr;
    }

    // The pixels go through a staging buffer into an image in device memory;
    // the queue is waited for, so the texture is ready when this returns.
    void* upload_texture(int width, int height, const std::uint8_t* rgba) override {
        // The caller must supply width x height x 4 bytes with no padding between rows, which
        // cannot be checked from the pointer. Every failure in this method returns null and adds
        // nothing to textures_.
        if (width <= 0 || height <= 0 || rgba == nullptr || !make_upload_pool()) {
            return nullptr;
        }
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physical_device_, &properties);
        const std::uint32_t largest = properties.limits.maxImageDimension2D;
        // Both sides are known to be positive here, so the casts keep their values. An image
        // beyond the device's limit is refused before any memory is taken for it.
        if (static_cast<std::uint32_t>(width) > largest || static_cast<std::uint32_t>(height) > largest) {
            return nullptr;
        }
        // The sides are widened before they are multiplied: 32768 x 32768 x 4 is 4294967296, one
        // more than 32 bits can hold. A picture of 256 x 128 needs 131072 bytes.
        const VkDeviceSize size = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;

        StagingBuffer staging(device_);
        VkBufferCreateInfo buffer_info{};
        buffer_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        buffer_info.size = size;
        buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device_, &buffer_info, nullptr, &staging.buffer) != VK_SUCCESS) {
            staging.buffer = VK_NULL_HANDLE;
            return nullptr;
        }
        VkMemoryRequirements buffer_needs;
        vkGetBufferMemoryRequirements(device_, staging.buffer, &buffer_needs);
        // Host-visible memory can be mapped for the memcpy below, and coherent memory makes the
        // written bytes available to the device without an explicit flush.
        staging.memory = allocate(buffer_needs,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (staging.memory == VK_NULL_HANDLE ||
            vkBindBufferMemory(device_, staging.buffer, staging.memory, 0) != VK_SUCCESS) {
            return nullptr;
        }
        void* mapped = nullptr;
        if (vkMapMemory(device_, staging.memory, 0, size, 0, &mapped) != VK_SUCCESS) {
            return nullptr;
        }
        std::memcpy(mapped, rgba, static_cast<std::size_t>(size));
        vkUnmapMemory(device_, staging.memory);

        Texture texture;
        // The image must exist before the copy, and the order of the operands ensures it. Either
        // step can fail with part of the texture made, and destroy releases just the handles that
        // are set.
        if (!make_texture(texture, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)) ||
            !copy_to_image(staging.buffer, texture.image, static_cast<std::uint32_t>(width),
                           static_cast<std::uint32_t>(height))) {
            destroy(texture);
            return nullptr;
        }
        // Keeping the texture here lets route_textures recognise its id and the destructor release
        // it. Nothing else removes it, so the id stays valid as long as the renderer.
        textures_.push_back(texture);
        return static_cast<void*>(texture.set);
    }

private:
    // The command pool of the uploads, made with the first texture; false
    // when it cannot be, or when the back end's layouts are unknown.
    bool make_upload_pool() {
        if (texture_set_layout_ == VK_NULL_HANDLE || texture_pipeline_layout_ == VK_NULL_HANDLE) {
            return false;
        }
        // Made once and reused by later uploads. After a failure the handle is null again, so the
        // next upload tries anew. The transient flag tells the driver that the command buffers are
        // short-lived.
        if (upload_pool_ == VK_NULL_HANDLE) {
            VkCommandPoolCreateInfo pool_info{};
            pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
            pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
            pool_info.queueFamilyIndex = queue_family_;
            if (vkCreateCommandPool(device_, &pool_info, nullptr, &upload_pool_) != VK_SUCCESS) {
                upload_pool_ = VK_NULL_HANDLE;
                return false;
            }
        }
        return true;
    }

    // Memory for `needs` with `properties`; none when no memory type fits.
    VkDeviceMemory allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags properties) {
        VkPhysicalDeviceMemoryProperties memory;
        vkGetPhysicalDeviceMemoryProperties(physical_device_, &memory);
        for (std::uint32_t type = 0; type < memory.memoryTypeCount; ++type) {
            // Bit n of memoryTypeBits says whether type n suits the resource, and the type must
            // also have every requested property. With bits 0b110, type 1 device-local only and
            // type 2 host-visible and coherent, a staging request skips types 0 and 1 and takes 2.
            if ((needs.memoryTypeBits & (1u << type)) != 0 &&
                (memory.memoryTypes[type].propertyFlags & properties) == properties) {
                VkMemoryAllocateInfo info{};
                info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
                info.allocationSize = needs.size;
                info.memoryTypeIndex = type;
                VkDeviceMemory allocated = VK_NULL_HANDLE;
                return vkAllocateMemory(device_, &info, nullptr, &allocated) == VK_SUCCESS ? allocated
                                                                                           : VK_NULL_HANDLE;
            }
        }
        return VK_NULL_HANDLE;
    }

    // The image, its memory, its view and its descriptor set; false on the
    // first that cannot be made (what was made stays in `texture`).
    bool make_texture(Texture& texture, std::uint32_t width, std::uint32_t height) {
        VkImageCreateInfo image_info{};
        image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        image_info.imageType = VK_IMAGE_TYPE_2D;
        image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
        image_info.extent = {width, height, 1};
        image_info.mipLevels = 1;
        image_info.arrayLayers = 1;
        image_info.samples = VK_SAMPLE_COUNT_1_BIT;
        image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
        // The image is filled by a transfer and then read by the shader; both uses have to be
        // declared when it is created.
        image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        image_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        image_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device_, &image_info, nullptr, &texture.image) != VK_SUCCESS) {
            texture.image = VK_NULL_HANDLE;
            return false;
        }
        VkMemoryRequirements needs;
        vkGetImageMemoryRequirements(device_, texture.image, &needs);
        // Device-local memory is preferred. If none can be had, the second call asks for no
        // properties, and then the first type that the image allows fits.
        texture.memory = allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (texture.memory == VK_NULL_HANDLE) {
            texture.memory = allocate(needs, 0);
        }
        if (texture.memory == VK_NULL_HANDLE ||
            vkBindImageMemory(device_, texture.image, texture.memory, 0) != VK_SUCCESS) {
            return false;
        }
        VkImageViewCreateInfo view_info{};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = texture.image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
        view_info.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        view_info.subresourceRange.levelCount = 1;
        view_info.subresourceRange.layerCount = 1;
        if (vkCreateImageView(device_, &view_info, nullptr, &texture.view) != VK_SUCCESS) {
            texture.view = VK_NULL_HANDLE;
            return false;
        }
        VkDescriptorSetAllocateInfo set_info{};
        set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        set_info.descriptorPool = descriptor_pool_;
        set_info.descriptorSetCount = 1;
        // The set has to be made with the back end's layout, because bind_texture_set binds it
        // through the back end's pipeline layout and the two must be compatible.
        set_info.pSetLayouts = &texture_set_layout_;
        if (vkAllocateDescriptorSets(device_, &set_info, &texture.set) != VK_SUCCESS) {
            texture.set = VK_NULL_HANDLE;
            return false;
        }
        VkDescriptorImageInfo image{};
        image.sampler = VK_NULL_HANDLE; // the layout's own
        image.imageView = texture.view;
        // Names the layout the image will have when it is drawn; it must match the one in which
        // copy_to_image leaves the image.
        image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = texture.set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
        return true;
    }

    // Copies the staged pixels into the image and leaves it ready for the
    // fragment shader; waits for the queue.
    bool copy_to_image(VkBuffer staged, VkImage image, std::uint32_t width, std::uint32_t height) {
        // Frees the command buffer on every return below, including those after a failed step.
        OneTimeCommands commands(device_, upload_pool_);
        VkCommandBufferAllocateInfo allocate_info{};
        allocate_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate_info.commandPool = upload_pool_;
        allocate_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate_info.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(device_, &allocate_info, &commands.buffer) != VK_SUCCESS) {
            commands.buffer = VK_NULL_HANDLE;
            return false;
        }
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (vkBeginCommandBuffer(commands.buffer, &begin) != VK_SUCCESS) {
            return false;
        }
        // An undefined old layout lets the driver discard the image's contents, which is fine
        // because the copy overwrites every pixel. The source access is 0 since no earlier write
        // to the new image has to be waited for.
        transition(commands.buffer, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The buffer offset, row length and image height stay zero, which means pixels packed
        // tightly to the image's extent, just as upload_texture wrote them.
        VkBufferImageCopy region{};
        region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        region.imageSubresource.layerCount = 1;
        region.imageExtent = {width, height, 1};
        vkCmdCopyBufferToImage(commands.buffer, staged, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
        // Makes the copied pixels visible to the fragment shader's reads and moves the image to
        // the layout its descriptor set names.
        transition(commands.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        if (vkEndCommandBuffer(commands.buffer) != VK_SUCCESS) {
            return false;
        }
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands.buffer;
        // No fence is passed because the whole queue is waited for. The wait must come before
        // returning: the command buffer is freed here and the staging buffer soon after in
        // upload_texture, and the device may not be using either.
        return vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS &&
               vkQueueWaitIdle(queue_) == VK_SUCCESS;
    }

    // What of `texture` was made; the device must not be using it.
    void destroy(Texture& texture) {
        // The set goes first because it refers to the view, then the view before its image, and
        // the image before the memory bound to it.
        if (texture.set != VK_NULL_HANDLE) {
            vkFreeDescriptorSets(device_, descriptor_pool_, 1, &texture.set);
        }
        if (texture.view != VK_NULL_HANDLE) {
            vkDestroyImageView(device_, texture.view, nullptr);
        }
        if (texture.image != VK_NULL_HANDLE) {
            vkDestroyImage(device_, texture.image, nullptr);
        }
        if (texture.memory != VK_NULL_HANDLE) {
            vkFreeMemory(device_, texture.memory, nullptr);
        }
        // Clears the handles, so that a second call on the same texture does nothing.
        texture = {};
    }

    // Every texture; the device must be idle.
    void release_textures() {
        // Frees sets from descriptor_pool_, so the pool must still exist. After a start that
        // failed there are no textures and the loop does nothing.
        for (Texture& texture : textures_) {
            destroy(texture);
        }
        textures_.clear();
    }

    // Compares the id with the set of each texture, the value upload_texture returned. Stored sets
    // are not null, so a null id never matches, and neither does any id while there are no
    // textures.
    bool is_texture(ImTextureID id) const {
        return std::any_of(textures_.begin(), textures_.end(),
                           [id](const Texture& texture) { return static_cast<void*>(texture.set) == id; });
    }

    // Wraps every command of the frame that draws one of the textures
    // between a bind of its set and a reset of the back end's state.
    void route_textures(ImDrawData* draw_data) {
        // Without textures every command draws with the atlas, and the lists can stay as they are.
        if (textures_.empty()) {
            return;
        }
        for (int n = 0; n < draw_data->CmdListsCount; ++n) {
            ImDrawList* list = draw_data->CmdLists[n];
            // Looks first for a command that needs wrapping, so that a list without one is not
            // copied. Commands with a callback draw nothing themselves, so their texture id does
            // not count.
            const bool draws_texture =
                std::any_of(list->CmdBuffer.begin(), list->CmdBuffer.end(), [this](const ImDrawCmd& command) {
                    return command.UserCallback == nullptr && is_texture(command.TextureId);
                });
            if (!draws_texture) {
                continue;
            }
            // Empties the buffer but keeps its capacity, which spares an allocation for most
            // lists.
            routed_.resize(0);
            for (const ImDrawCmd& command : list->CmdBuffer) {
                if (command.UserCallback != nullptr || !is_texture(command.TextureId)) {
                    routed_.push_back(command);
                    continue;
                }
                // A texture's command becomes three: the bind, the draw itself and the reset. A
                // list of atlas, texture, atlas thus becomes atlas, bind, texture, reset, atlas.
                // The draw keeps its own index and vertex offsets, so the inserted commands shift
                // nothing.
                ImDrawCmd bind = command;
                bind.ElemCount = 0;
                bind.UserCallback = bind_texture_set;
                bind.UserCallbackData = command.TextureId;
                routed_.push_back(bind);
                routed_.push_back(command);
                // The back end recognises this special callback value and sets up its whole render
                // state again, atlas set included. Without it the commands after the texture would
                // sample the texture instead of the font atlas.
                ImDrawCmd reset = bind;
                reset.UserCallback = ImDrawCallback_ResetRenderState;
                reset.UserCallbackData = nullptr;
                routed_.push_back(reset);
            }
            // The list takes the new commands, and routed_ takes the list's old buffer for reuse
            // with the next list.
            list->CmdBuffer.swap(routed_);
        }
    }

    // The atlas's texture; a texture uploaded before (the atlas was rebuilt)
    // is released once the device no longer draws with it, and the back end's
    // font set then names the new one.
    void upload_fonts() {
        // Releases the old font objects by hand, since the upload below overwrites the back end's
        // handles. Earlier frames may still be sampling the image, hence the wait. The handles are
        // cleared so that nothing destroys them a second time.
        if (fonts_uploaded_) {
            vkDeviceWaitIdle(device_);
            auto* backend = static_cast<BackendData*>(ImGui::GetIO().BackendRendererUserData);
            vkDestroyImageView(device_, backend->font_view, nullptr);
            vkDestroyImage(device_, backend->font_image, nullptr);
            vkFreeMemory(device_, backend->font_memory, nullptr);
            backend->font_view = VK_NULL_HANDLE;
            backend->font_image = VK_NULL_HANDLE;
            backend->font_memory = VK_NULL_HANDLE;
        }
        // Borrows the current frame's command pool and buffer. No submission is using them: either
        // nothing has been drawn yet, or the device was made idle above. render resets the pool
        // again before it records.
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
        // The upload must be finished before the back end's staging objects are destroyed on the
        // next line, and before the frame's command pool is reset.
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        fonts_uploaded_ = true;
    }

    // Not owned: the destructor leaves it alone, and new_frame asks it for its drawable size, so
    // the window must outlive the renderer's use.
    SDL_Window* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    // The window helper's state: surface, swapchain, render pass and per-image frames. FrameIndex
    // names the acquired image, SemaphoreIndex the pair of semaphores for the next frame.
    ImGui_ImplVulkanH_Window window_data_{};
    std::uint32_t min_image_count_ = 2;
    bool backend_started_ = false;
    // Set by the first upload and not cleared afterwards; it tells upload_fonts that there is an
    // old font image to release.
    bool fonts_uploaded_ = false;
    // Set when acquiring or presenting reports a swapchain that no longer fits the surface, and
    // cleared only after new_frame has replaced it.
    bool rebuild_ = false;
    VkDescriptorSetLayout texture_set_layout_ = VK_NULL_HANDLE; // the back end's
    VkPipelineLayout texture_pipeline_layout_ = VK_NULL_HANDLE; // the back end's
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    std::vector<Texture> textures_;
    ImVector<ImDrawCmd> routed_; // a draw list's commands with the textures' binds, reused
};

} // namespace

std::expected<std::unique_ptr<Renderer>, std::string>
make_vulkan_renderer(SDL_Window* window, PresentMode mode, std::uint32_t frame_latency) {
    // On failure the unique_ptr destroys the half-started renderer as this function returns, which
    // releases what start had made; the caller receives only the error text.
    auto renderer = std::make_unique<VulkanRenderer>();
    if (auto started = renderer->start(window, mode, frame_latency); !started) {
        return std::unexpected(started.error());
    }
    return renderer;
}

} // namespace editor::ui
